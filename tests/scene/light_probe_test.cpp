// Spherical-harmonics packing and ringing reduction against their formulas, and the light-probe settings:
// forwarding to the pipeline's resource (setters before activation included), node registration, probe
// gathering from node translations, rebuilds and the model cell caches, baking notifications.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderSceneRig.h"
#include "core/scene-graph/Scene.h"
#include "gi/light-probe/LightProbe.h"
#include "gi/light-probe/SH.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

using gi::SH;

// Checks the harmonics functions on plain arrays first, then the light-probe settings on a scene
// rig. The first half feeds sets of nine coefficients, often with just one of them non-zero, so
// that each output float can be traced to its source. In the second half an info object is
// activated on the pipeline's resource, nodes are registered and given local probe positions, and
// an update gathers these into the shared probe data and its cells. Values planted directly in the
// resource or a model reveal whether a call wrote there.
std::vector<Vec3> only(size_t index, const Vec3& value) {
  std::vector<Vec3> c(9, Vec3(0, 0, 0));
  c[index] = value;
  return c;
}

TEST(SphericalHarmonics, PackingFollowsTheBlockLayout) {
  // Each factor is the constant of its basis function divided by pi, so the first is 0.282095 / pi
  // = 0.0897936.
  const auto& f = SH::getBasisFactors();
  // The block is seven vectors of four floats. Vectors 0 to 2 hold the linear terms x, y, z and a
  // constant for red, green and blue; vectors 3 to 5 hold four quadratic terms per channel; vector
  // 6 holds the last coefficient. The z-squared case has a constant part, minus a third of
  // 0.301177, which is why it also lands in floats 3, 7 and 11.
  struct Case {
    const char* name;
    std::vector<Vec3> coefficients;
    std::vector<std::pair<int, float>> nonZero;  // float index, value
  } cases[] = {
      {"constant", only(0, Vec3(1, 1, 1)), {{3, 0.0897936F}, {7, 0.0897936F}, {11, 0.0897936F}}},
      {"z squared", only(6, Vec3(1, 1, 1)),
       {{3, -0.100392F}, {7, -0.100392F}, {11, -0.100392F}, {14, 0.301177F}, {18, 0.301177F}, {22, 0.301177F}}},
      {"band 1 per channel", [] {
         // One coefficient per channel shows both the channel's vector and the axis order: green z
         // is vector 1, element 2, so float 4 + 2 = 6, and blue x is vector 2, element 0, so float
         // 8.
         std::vector<Vec3> c(9, Vec3(0, 0, 0));
         c[1] = Vec3(1, 0, 0);  // y, red
         c[2] = Vec3(0, 2, 0);  // z, green
         c[3] = Vec3(0, 0, 3);  // x, blue
         return c;
       }(), {{1, f[1]}, {6, 2 * f[2]}, {8, 3 * f[3]}}},
      {"band 2", [] {
         // Coefficients 4, 5 and 7 take elements 0, 1 and 3 of their channel's quadratic vector:
         // green for coefficient 5 is vector 4, element 1, float 17. Coefficient 8 has its three
         // channels side by side from float 24.
         std::vector<Vec3> c(9, Vec3(0, 0, 0));
         c[4] = Vec3(1, 0, 0);
         c[5] = Vec3(0, 1, 0);
         c[7] = Vec3(0, 0, 1);
         c[8] = Vec3(1, 2, 3);
         return c;
       }(), {{12, f[4]}, {17, f[5]}, {23, f[7]}, {24, f[8]}, {25, 2 * f[8]}, {26, 3 * f[8]}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two guard floats on either side of the 28 written, which start at offset 2 and end before
    // index 30.
    std::vector<float> block(32, 42.F);
    SH::updateUBO(block.data() + 2, c.coefficients);
    EXPECT_EQ(block[0], 42.F);
    EXPECT_EQ(block[30], 42.F);  // nothing past the 28 floats
    // Floats a case does not list must be written as 0, not left at 42.
    std::vector<float> expected(28, 0.F);
    for (const auto& nz : c.nonZero) expected[nz.first] = nz.second;
    for (int i = 0; i < 28; ++i) EXPECT_NEAR(block[2 + i], expected[i], 1e-6F) << "float " << i;
  }
  // Element 3 of vector 6 is always 0; fewer than nine coefficients write nothing.
  std::vector<float> block(28, 5.F);
  SH::updateUBO(block.data(), std::vector<Vec3>(9, Vec3(1, 1, 1)));
  EXPECT_EQ(block[27], 0.F);
  std::vector<float> untouched(28, 5.F);
  SH::updateUBO(untouched.data(), std::vector<Vec3>(8, Vec3(1, 1, 1)));
  EXPECT_EQ(untouched, std::vector<float>(28, 5.F));
}

TEST(SphericalHarmonics, BasisAndFactorTables) {
  const auto& basis = SH::getBasisFunctions();
  ASSERT_EQ(basis.size(), 9U);
  // Along z the zonal function is 0.946175 * (z * z - 1/3), hence the factor of two thirds below.
  const Vec3 up(0, 0, 1);
  EXPECT_FLOAT_EQ(basis[0](up), 0.282095F);
  EXPECT_FLOAT_EQ(basis[2](up), 0.488603F);
  EXPECT_NEAR(basis[6](up), 0.946175F * (2.F / 3.F), 1e-6F);
  EXPECT_FLOAT_EQ(basis[8](Vec3(1, 0, 0)), 0.546274F);
  const float constants[9] = {0.282095F, 0.488603F, 0.488603F, 0.488603F, 1.09255F,
                              1.09255F,  0.946175F, 1.09255F,  0.546274F};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(SH::getBasisFactors()[i], constants[i] / 3.14159265F, 1e-6F);
}

TEST(SphericalHarmonics, RingingReductionScalesEachBand) {
  // Band l is divided by 1 + lambda * l * l * (l + 1) * (l + 1). With 0.25 that is 1 for band 0, 1
  // + 0.25 * 4 = 2 for band 1 and 1 + 0.25 * 36 = 10 for band 2, so 2 becomes 2, 1 and 0.2. Two
  // extra entries show where the scaling stops.
  std::vector<Vec3> c(11, Vec3(2, 4, 8));
  SH::reduceRinging(c, 0.25F);
  EXPECT_EQ(c[0], Vec3(2, 4, 8));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(c[i], Vec3(1, 2, 4));
  for (int i = 4; i <= 8; ++i) {
    EXPECT_NEAR(c[i].x, 0.2F, 1e-6F);
    EXPECT_NEAR(c[i].z, 0.8F, 1e-6F);
  }
  EXPECT_EQ(c[9], Vec3(2, 4, 8));  // only the first nine
  // With lambda 0 every divisor is 1, so the values must come back exactly, not just nearly.
  std::vector<Vec3> same(9, Vec3(0.1F, 0.3F, 0.7F));
  SH::reduceRinging(same, 0.F);
  EXPECT_EQ(same, std::vector<Vec3>(9, Vec3(0.1F, 0.3F, 0.7F)));
}

// Settings -------------------------------------------------------------------------------------------------

TEST(LightProbeSettings, SettersForwardOnlyChangesAndOnlyOnceBound) {
  test::SceneRig rig;
  IntrusivePtr<gi::LightProbeInfo> info(new gi::LightProbeInfo());
  // Before activation the values are stored and reach the resource when it is bound.
  info->setReduceRinging(0.5F);
  info->setGISamples(64);
  info->setShowConvex(true);
  gi::LightProbes* resource = rig.sceneData()->getLightProbes();
  ASSERT_NE(resource, nullptr);
  // Still the resource's own default: the setters above had nothing to forward to.
  EXPECT_EQ(resource->reduceRinging, 0.F);
  IntrusivePtr<Scene> scene(new Scene("s"));
  info->activate(scene.get(), resource);
  EXPECT_EQ(resource->reduceRinging, 0.5F);
  EXPECT_EQ(resource->giSamples, 64U);
  EXPECT_TRUE(resource->showConvex);
  EXPECT_EQ(info->getResource(), resource);

  // Two setter calls, one with the info's current value and one with a new value, plus ways to
  // plant and recognise a marker in the resource.
  struct Case {
    const char* name;
    std::function<void()> setCurrent, setNew;
    std::function<bool()> resourceHasSentinel, resourceHasNew;
    std::function<void()> plantSentinel;
  };
  // The markers -7 and 99 are values no setter here passes on. The current values are the info's
  // defaults, except for the 0.5 of reduceRinging set at the start.
  const Case cases[] = {
      {"giScale", [&] { info->setGIScale(1.F); }, [&] { info->setGIScale(3.F); },
       [&] { return resource->giScale == -7.F; }, [&] { return resource->giScale == 3.F; },
       [&] { resource->giScale = -7.F; }},
      {"lightProbeSphereVolume", [&] { info->setLightProbeSphereVolume(1.F); },
       [&] { info->setLightProbeSphereVolume(2.F); }, [&] { return resource->lightProbeSphereVolume == -7.F; },
       [&] { return resource->lightProbeSphereVolume == 2.F; }, [&] { resource->lightProbeSphereVolume = -7.F; }},
      {"bounces", [&] { info->setBounces(2); }, [&] { info->setBounces(5); },
       [&] { return resource->bounces == 99U; }, [&] { return resource->bounces == 5U; },
       [&] { resource->bounces = 99; }},
      {"reduceRinging", [&] { info->setReduceRinging(0.5F); }, [&] { info->setReduceRinging(0.125F); },
       [&] { return resource->reduceRinging == -7.F; }, [&] { return resource->reduceRinging == 0.125F; },
       [&] { resource->reduceRinging = -7.F; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes info and resource disagree on purpose; otherwise a needless write of the equal value
    // could not be seen.
    c.plantSentinel();
    c.setCurrent();  // equal to the stored value: the resource is not touched
    EXPECT_TRUE(c.resourceHasSentinel());
    c.setNew();
    EXPECT_TRUE(c.resourceHasNew());
  }
  // Flags: an unchanged value leaves a planted opposite alone, a change overwrites it.
  resource->showProbe = false;
  info->setShowProbe(true);
  EXPECT_FALSE(resource->showProbe);
  // The info's flag is still true here, so setting false is a real change and must overwrite the
  // planted true.
  resource->showWireframe = true;
  info->setShowWireframe(false);
  EXPECT_FALSE(resource->showWireframe);
  resource->showConvex = false;
  info->setShowConvex(true);  // already true on the info
  EXPECT_FALSE(resource->showConvex);
  // The data setter always forwards; the underscore fields alone do not.
  IntrusivePtr<gi::LightProbesData> data(new gi::LightProbesData());
  info->setData(data.get());
  EXPECT_EQ(resource->getData(), data.get());
  info->_giScale = 11.F;
  // Still the 3 from the loop above, as a direct field write forwards nothing.
  EXPECT_EQ(resource->giScale, 3.F);
  EXPECT_TRUE(resource->empty());
}

TEST(LightProbeSettings, NodesGatherRebuildAndResetModelCaches) {
  test::SceneRig rig;
  IntrusivePtr<Scene> scene(new Scene("probes"));
  gi::LightProbeInfo* info = scene->getSceneGlobals()->getLightProbeInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_NE(scene->getRenderScene(), nullptr);
  info->activate(scene.get(), rig.sceneData()->getLightProbes());

  IntrusivePtr<Node> a(new Node("a"));
  IntrusivePtr<Node> b(new Node("b"));
  scene->addChild(a.get());
  scene->addChild(b.get());
  // Null and already listed nodes are refused with false. isUniqueNode() is true only while
  // exactly one node is listed.
  EXPECT_FALSE(info->addNode(nullptr));
  EXPECT_TRUE(info->addNode(a.get()));
  EXPECT_FALSE(info->addNode(a.get()));
  EXPECT_TRUE(info->isUniqueNode());
  EXPECT_TRUE(info->addNode(b.get()));
  EXPECT_FALSE(info->isUniqueNode());

  // Only the node's translation places its probes: rotation and scale do not move them.
  a->setPosition(10.F, 0.F, 0.F);
  a->setEulerAngles(0.F, 90.F, 0.F);
  a->setScale(Vec3(3.F, 3.F, 3.F));
  // Positions are relative to the node and stay stored with it; the offset is added when the
  // probes are gathered.
  info->syncData(a.get(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  info->syncData(b.get(), {{0, 0, 1}, {1, 1, 1}});
  info->syncData(scene.get(), {{5, 5, 5}});  // not listed: ignored

  auto model = test::makeModel(Vec3(10.3F, 0.3F, 0.3F), Vec3(0.1F, 0.1F, 0.1F));
  scene->getRenderScene()->addModel(model.get());
  // A planted cell index: a rebuild renumbers the cells, so it must be reset to -1.
  model->setTetrahedronIndex(4);
  info->update();
  gi::LightProbesData* data = info->getData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(rig.sceneData()->getLightProbes()->getData(), data);
  // Probes follow the order in which the nodes were added, the three of "a" before the two of "b".
  // Probe 1 is (1, 0, 0) moved by 10 to x = 11.
  ASSERT_EQ(data->getProbes().size(), 5U);
  EXPECT_EQ(data->getProbes()[1].position, Vec3(11, 0, 0));
  EXPECT_EQ(data->getProbes()[4].position, Vec3(1, 1, 1));
  EXPECT_FALSE(data->empty());
  EXPECT_EQ(model->getTetrahedronIndex(), -1);

  // Without rebuild: probes replaced, cells and caches kept.
  const auto cells = data->getTetrahedrons();
  model->setTetrahedronIndex(2);
  // No new sync is needed: the stored (0, 0, 1) is moved by the node's new translation to (0, 0,
  // 2).
  b->setPosition(0.F, 0.F, 1.F);
  info->update(false);
  EXPECT_EQ(data->getProbes()[3].position, Vec3(0, 0, 2));
  EXPECT_EQ(data->getTetrahedrons().size(), cells.size());
  EXPECT_EQ(model->getTetrahedronIndex(), 2);

  // Three points or fewer: emptied, caches reset.
  EXPECT_TRUE(info->removeNode(b.get()));
  EXPECT_FALSE(info->removeNode(b.get()));
  // Only the three probes of "a" remain, and a tetrahedron needs four points.
  info->update();
  EXPECT_TRUE(data->empty());
  EXPECT_TRUE(data->getProbes().empty());
  EXPECT_EQ(model->getTetrahedronIndex(), -1);
  scene->getRenderScene()->removeModel(model.get());
}

TEST(LightProbeSettings, BakingNotificationsWalkTheSubtreeParentsFirst) {
  test::SceneRig rig;
  IntrusivePtr<Scene> scene(new Scene("bake"));
  gi::LightProbeInfo* info = scene->getSceneGlobals()->getLightProbeInfo();
  info->activate(scene.get(), rig.sceneData()->getLightProbes());
  IntrusivePtr<Node> a(new Node("a"));
  IntrusivePtr<Node> a1(new Node("a1"));
  IntrusivePtr<Node> b(new Node("b"));
  scene->addChild(a.get());
  a->addChild(a1.get());
  scene->addChild(b.get());
  std::vector<std::string> order;
  // The cast gives the braced list a single element type; without it the scene's pointer type
  // would differ and the loop would not compile.
  for (Node* n : {static_cast<Node*>(scene.get()), a.get(), a1.get(), b.get()}) {
    n->on<Node::LightProbeBakingChanged>([&order](Node* self) { order.push_back(self->getName()); });
  }
  info->onProbeBakeFinished();
  EXPECT_EQ(order, (std::vector<std::string>{"bake", "a", "a1", "b"}));
  order.clear();
  // Starting from one node limits the walk to its subtree: the scene above it and its sibling "b"
  // hear nothing.
  info->onProbeBakingChanged(a.get());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a1"}));

  // Clearing: every probe loses its coefficients, then the notification runs.
  IntrusivePtr<gi::LightProbesData> data(new gi::LightProbesData());
  data->updateProbes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // Filled first, so that the emptiness checked after clearing is an effect of the call.
  for (auto& p : data->getProbes()) p.coefficients.assign(9, Vec3(1, 1, 1));
  info->setData(data.get());
  order.clear();
  info->onProbeBakeCleared();
  for (const auto& p : data->getProbes()) EXPECT_TRUE(p.coefficients.empty());
  // Scene, "a", "a1" and "b" were each told once, as after a finished bake.
  EXPECT_EQ(order.size(), 4U);
}

}  // namespace
}  // namespace qn
