// The render-queue and scene builders on a small render graph: the vertices each creating operation leaves
// (one table), the built-in constants each writes and their absence under the non-built-in flag (one table),
// the light frustum of a scene, the queue's viewport and kind checks, the draw-buffer views of GPU-driven
// scenes against a culling-pass counter set by hand, and the refusal of a null camera or light.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <boost/variant2/variant.hpp>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QueueRig.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_builders_test {

// Stands for "no index" in three places below: the pass ID expected on a custom command's quad,
// the last argument of a queue builder set on the pass vertex, and the culling-pass counter before
// any culling pass has been counted.
constexpr uint32_t kNone = 0xFFFFFFFFU;

// Gives each test a graph of two vertices, a graphics pass with one render queue as its child, and
// a builder that writes into that queue. Tests call the builder, then read the new vertex straight
// from the graph, its payload through get and its constants, samplers and textures through the
// helpers. A count of two vertices therefore means that nothing was added.
class NativeBuildersTest : public qn::test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    native = std::make_unique<NativePipeline>(alloc);
    graph = std::make_unique<RenderGraph>(alloc);
    layoutGraph = std::make_unique<LayoutGraphData>(alloc);
    // One counter runs through both loops, so constants take 50 to 52 and descriptors 53 to 56,
    // and no constant shares its ID with a descriptor. The helpers look names up in these two
    // indices, so a new test that checks another name has to register it here first.
    uint32_t id = 50;
    for (const char* n : {"qn_matView", "qn_shadowLPNNInfo", "qn_shadowColor"}) {
      layoutGraph->constantIndex.emplace(PmrString(n, alloc), id++);
    }
    for (const char* n : {"qn_environment", "qn_diffuseMap", "qn_shadowMap", "qn_spotShadowMap"}) {
      layoutGraph->descriptorIndex.emplace(PmrString(n, alloc), id++);
    }
    pass = addVertex(GraphicsPass(alloc), "forward", "forward", *graph);
    queue = addVertex(RenderQueue(0, 7), "default", "default", *graph, pass);
    // The builder keeps working on the raw pointers passed here, so the pipeline, the graph and
    // the layout data must all outlive it. It gets the same 7 as the queue payload above.
    builder = std::make_unique<NativeRenderQueueBuilder>(native.get(), graph.get(), queue, layoutGraph.get(), 7);
  }
  // Tears down from user to used: the builder goes before the graph and the pipeline it points to,
  // and the graph's vertices, which refer to lights, materials and cameras, go before the base
  // class releases its models.
  void releaseModels() override {
    builder.reset();
    graph.reset();
    native.reset();
    QueueTestBase::releaseModels();
  }

  RenderData& dataOf(uint32_t v) { return graph->data[v]; }
  // Tells whether a constant was written on this very vertex, whatever its value; a write on the
  // parent queue does not count.
  bool hasConstant(uint32_t v, const char* name) {
    return dataOf(v).constants.count(lookupLayoutId(layoutGraph->constantIndex, name)) != 0;
  }
  // "qn_shadowLPNNInfo".x (the light type a punctual write names), or -1 when not written.
  float lightTypeWritten(uint32_t v) {
    auto it = dataOf(v).constants.find(lookupLayoutId(layoutGraph->constantIndex, "qn_shadowLPNNInfo"));
    if (it == dataOf(v).constants.end() || it->second.size() < sizeof(float)) return -1.F;
    float x = 0;
    // The constant is stored as raw bytes, so the first four are copied into a float rather than
    // read through a cast pointer. The size check above keeps the copy inside the buffer.
    std::memcpy(&x, it->second.data(), sizeof(float));
    return x;
  }
  // Samplers and textures are kept in separate maps, so one name is looked up in each. True needs
  // both entries; false says only that at least one of them is absent.
  bool hasEnvironment(uint32_t v) {
    return dataOf(v).samplers.count(lookupLayoutId(layoutGraph->descriptorIndex, "qn_shadowMap")) != 0 &&
           dataOf(v).textures.count(lookupLayoutId(layoutGraph->descriptorIndex, "qn_environment")) != 0;
  }

  // Members are destroyed in reverse order, so the builder goes first even when it was not reset
  // earlier, and the allocator that the graphs were built with goes last.
  PmrAllocator alloc{boost::container::pmr::get_default_resource()};
  std::unique_ptr<NativePipeline> native;
  std::unique_ptr<RenderGraph> graph;
  std::unique_ptr<LayoutGraphData> layoutGraph;
  std::unique_ptr<NativeRenderQueueBuilder> builder;
  uint32_t pass{0};
  uint32_t queue{0};
};

TEST_F(NativeBuildersTest, EveryCreatingOperationAddsOneChildOfTheQueue) {
  scene::SpotLight* spot = light<scene::SpotLight>(Vec3(0, 0, 5));
  Material* mat = material("forward");
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t kind;
    const char* name;
    // Checks what is particular to the operation, given the index of the vertex it added; the
    // checks shared by all rows are in the loop.
    std::function<void(uint32_t)> payload;
  };
  const uint32_t sceneKind = RenderGraphKind<SceneData>::value;
  const uint32_t quadKind = RenderGraphKind<FullscreenQuad>::value;
  // addScene hands its builder to the caller, so it is owned here. It lives outside the table
  // because one lambda of a row fills it and the row's other lambda may read it; the next addScene
  // row frees the previous builder.
  std::unique_ptr<SceneBuilder> made;
  const Case cases[] = {
      {"scene of a camera lit by a light", [&] { builder->addSceneOfCamera(camera.get(), LightInfo(spot, 1), 0x1); },
       sceneKind, "Camera",
       [&](uint32_t v) {
         const SceneData& s = get<SceneData>(v, *graph);
         EXPECT_EQ(s.scene, scene);
         EXPECT_EQ(s.camera, camera.get());
         EXPECT_EQ(s.light.light.get(), spot);
         EXPECT_EQ(s.light.level, 1U);
         EXPECT_EQ(s.sceneFlags, 0x1U);
         // The culling flags add up from what the scene was given: 1 for the camera, plus 4 for a
         // shading light, makes 5. A scene culled by its light has 2 instead, and one without a
         // light keeps the plain 1.
         EXPECT_EQ(s.cullingFlags, 5U);
         EXPECT_EQ(s.shadingLight.get(), spot);
       }},
      {"scene of a camera culled by its light",
       [&] { builder->addSceneOfCamera(camera.get(), LightInfo(spot, 0, true), 0); }, sceneKind, "Camera",
       [&](uint32_t v) { EXPECT_EQ(get<SceneData>(v, *graph).cullingFlags, 2U); }},
      {"scene of a camera without light", [&] { builder->addSceneOfCamera(camera.get(), LightInfo(), 0); }, sceneKind,
       "Camera",
       [&](uint32_t v) {
         EXPECT_EQ(get<SceneData>(v, *graph).cullingFlags, 1U);
         EXPECT_EQ(get<SceneData>(v, *graph).shadingLight.get(), nullptr);
       }},
      {"scene with a shading light", [&] { made.reset(builder->addScene(camera.get(), 0x4, spot)); }, sceneKind,
       "Scene",
       [&](uint32_t v) {
         const SceneData& s = get<SceneData>(v, *graph);
         EXPECT_EQ(s.cullingFlags, 5U);
         EXPECT_EQ(s.shadingLight.get(), spot);
         EXPECT_EQ(s.light.light.get(), nullptr) << "the light info stays empty";
         EXPECT_FALSE(s.light.culledByLight);
         ASSERT_NE(made, nullptr);
         EXPECT_EQ(made->getName(), "Scene");
       }},
      {"scene without a light", [&] { made.reset(builder->addScene(camera.get(), 0, nullptr)); }, sceneKind, "Scene",
       [&](uint32_t v) { EXPECT_EQ(get<SceneData>(v, *graph).cullingFlags, 1U); }},
      {"full-screen quad", [&] { builder->addFullscreenQuad(mat, 3, 0x10); }, quadKind, "FullscreenQuad",
       [&](uint32_t v) {
         const FullscreenQuad& q = get<FullscreenQuad>(v, *graph);
         EXPECT_EQ(q.material.get(), mat);
         EXPECT_EQ(q.passID, 3U);
         EXPECT_EQ(q.sceneFlags, 0x10U);
         EXPECT_EQ(q.camera, nullptr);
       }},
      {"camera quad", [&] { builder->addCameraQuad(camera.get(), mat, 1, 0); }, quadKind, "CameraQuad",
       [&](uint32_t v) {
         EXPECT_EQ(get<FullscreenQuad>(v, *graph).camera, camera.get());
         EXPECT_EQ(get<FullscreenQuad>(v, *graph).passID, 1U);
       }},
      {"clear", [&] { builder->clearRenderTarget("color", gfx::Color{0.25F, 0.5F, 0.75F, 1.F}); },
       RenderGraphKind<PmrVector<RenderTargetClear>>::value, "ClearRenderTarget",
       [&](uint32_t v) {
         const auto& clears = get<PmrVector<RenderTargetClear>>(v, *graph);
         ASSERT_EQ(clears.size(), 1U);
         EXPECT_EQ(clears[0].slotName, "color");
         EXPECT_EQ(clears[0].clearFlags, 1U);
         EXPECT_EQ(clears[0].clearColor.y, 0.5F);
       }},
      {"custom command", [&] { builder->addCustomCommand("bloom-prefilter"); }, quadKind, "FullscreenQuad",
       [&](uint32_t v) {
         // A custom command has no payload kind of its own: it is a quad without a material or
         // pass ID, and only the behaviour name in the vertex's data tells it apart.
         EXPECT_EQ(get<FullscreenQuad>(v, *graph).passID, kNone);
         EXPECT_EQ(get<FullscreenQuad>(v, *graph).material.get(), nullptr);
         EXPECT_EQ(dataOf(v).customBehavior, "bloom-prefilter");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Vertices are numbered in the order they are added, so the count before the call is the index
    // of the vertex the call will add. With two vertices in the graph, the first row creates
    // vertex 2.
    const uint32_t expected = graph->numVertices();
    c.call();
    // Stops the test here if no vertex was added, since the checks below would index past the end
    // of the graph's arrays.
    ASSERT_EQ(graph->numVertices(), expected + 1);
    const uint32_t v = expected;
    EXPECT_EQ(graph->kindOf(v), c.kind);
    EXPECT_EQ(graph->names[v], c.name);
    EXPECT_TRUE(graph->layoutNames[v].empty());
    ASSERT_EQ(graph->objects[v].parents.size(), 1U);
    EXPECT_EQ(graph->objects[v].parents.front(), queue);
    // The link is stored at both ends, as a parent of the child and a child of the queue, so both
    // are checked; the new child must also come last, which keeps draws in the order they were
    // added.
    EXPECT_EQ(graph->objects[queue].children.back(), v);
    EXPECT_EQ(graph->vertexOrder.back(), v);
    EXPECT_FALSE(graph->valid[v]);
    c.payload(v);
  }
}

// Separates two entry points that look alike: for the same spot light and flags 0x1,
// addSceneOfCamera writes no light type while addScene writes 2. The 0x8 flag brings the light
// frustum's constants only when a light is given, and 0x8000 suppresses every write checked here.
TEST_F(NativeBuildersTest, BuiltinConstantsFollowTheOperationAndTheNonBuiltinFlag) {
  scene::SpotLight* spot = light<scene::SpotLight>(Vec3(0, 0, 5));
  scene::SphereLight* sphere = light<scene::SphereLight>(Vec3(0, 0, 5));
  Material* mat = material("forward");
  std::unique_ptr<SceneBuilder> made;
  // Shadows are off and the scene has no main light: a light frustum write leaves only the shadow colour,
  // a punctual write names its light type, the main light's shadow constants are nothing.
  struct Case {
    const char* what;
    std::function<void()> call;
    bool camera;
    float lightType;  // -1: none
    bool frustum;
    bool environment;
  };
  const Case cases[] = {
      {"scene of a camera", [&] { builder->addSceneOfCamera(camera.get(), LightInfo(spot, 0), 0x1); }, true, -1, false,
       true},
      {"shadow casters of a light", [&] { builder->addSceneOfCamera(camera.get(), LightInfo(spot, 0), 0x8); }, true,
       -1, true, true},
      {"shadow casters without a light", [&] { builder->addSceneOfCamera(camera.get(), LightInfo(), 0x8); }, true, -1,
       false, true},
      {"scene lit by a spot light", [&] { made.reset(builder->addScene(camera.get(), 0x1, spot)); }, true, 2, false,
       true},
      {"scene lit by a sphere light", [&] { made.reset(builder->addScene(camera.get(), 0x1, sphere)); }, true, 1,
       false, true},
      {"non-built-in scene", [&] { made.reset(builder->addScene(camera.get(), 0x8000, spot)); }, false, -1, false,
       false},
      {"camera quad", [&] { builder->addCameraQuad(camera.get(), mat, 0, 0); }, true, -1, false, true},
      {"full-screen quad", [&] { builder->addFullscreenQuad(mat, 0, 0); }, false, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    // Each operation adds exactly one vertex, so the last one belongs to the call just made.
    const uint32_t v = graph->numVertices() - 1;
    EXPECT_EQ(hasConstant(v, "qn_matView"), c.camera);
    // Comparing floats exactly is fine here, as -1, 1 and 2 are all represented without rounding.
    EXPECT_EQ(lightTypeWritten(v), c.lightType);
    EXPECT_EQ(hasConstant(v, "qn_shadowColor"), c.frustum);
    EXPECT_EQ(hasEnvironment(v), c.environment);
  }
  EXPECT_TRUE(dataOf(queue).constants.empty()) << "nothing lands on the queue's own vertex";
}

// Narrowing replaces the camera's culling bit with the light's and leaves the shading bit alone: 5
// becomes 4 + 2 = 6 for a scene with a shading light, and 1 becomes 2 for a plain one. The
// non-built-in flag stops only the constants; the light, level and culling flags still change.
TEST_F(NativeBuildersTest, UseLightFrustumNarrowsTheSceneToItsLight) {
  scene::SpotLight* spot = light<scene::SpotLight>(Vec3(0, 0, 5));
  IntrusivePtr<scene::Camera> other = rig->root->createCamera();
  struct Case {
    const char* what;
    scene::Light* shading;
    uint32_t sceneFlags;
    // Null keeps the camera the scene was added with; any other camera takes its place in the
    // scene data.
    const scene::Camera* optCamera;
    uint32_t culling;
    bool frustumWritten;
  };
  const Case cases[] = {
      {"scene with a shading light keeps the 4", spot, 0x1, nullptr, 6, true},
      {"plain scene", nullptr, 0x1, nullptr, 2, true},
      {"another camera", nullptr, 0x1, other.get(), 2, true},
      {"non-built-in", nullptr, 0x8000, nullptr, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SceneBuilder> s(builder->addScene(camera.get(), c.sceneFlags, c.shading));
    ASSERT_NE(s, nullptr);
    const uint32_t v = graph->numVertices() - 1;
    // addScene may already have written constants on this vertex. Emptying them first means that
    // whatever is found below was written by useLightFrustum.
    dataOf(v).constants.clear();
    s->useLightFrustum(spot, 2, c.optCamera);
    const SceneData& d = get<SceneData>(v, *graph);
    EXPECT_EQ(d.light.light.get(), spot);
    EXPECT_EQ(d.light.level, 2U);
    EXPECT_TRUE(d.light.culledByLight);
    EXPECT_EQ(d.camera, c.optCamera != nullptr ? c.optCamera : camera.get());
    EXPECT_EQ(d.cullingFlags, c.culling);
    EXPECT_EQ(hasConstant(v, "qn_shadowColor"), c.frustumWritten);
  }

  // A null light is refused and leaves the scene as it was.
  std::unique_ptr<SceneBuilder> s(builder->addScene(camera.get(), 0x1, nullptr));
  const uint32_t v = graph->numVertices() - 1;
  // Another camera is passed along with the null light to show that the refusal comes before the
  // camera is replaced, not only before the culling flags change.
  s->useLightFrustum(nullptr, 1, other.get());
  EXPECT_EQ(get<SceneData>(v, *graph).cullingFlags, 1U);
  EXPECT_EQ(get<SceneData>(v, *graph).camera, camera.get());
  EXPECT_FALSE(get<SceneData>(v, *graph).light.culledByLight);

  // A scene builder on a vertex of another kind raises before it changes anything.
  NativeSceneBuilder wrong(native.get(), graph.get(), queue, layoutGraph.get(), 7);
  EXPECT_THROW(wrong.useLightFrustum(spot, 0, nullptr), boost::variant2::bad_variant_access);
}

TEST_F(NativeBuildersTest, ViewportNameAndCustomBehaviourActOnTheQueueVertex) {
  // All six values differ, so two fields swapped on the way to the queue would fail the checks
  // below.
  builder->setViewport(gfx::Viewport{1, 2, 300, 400, 0.25F, 0.75F});
  const gfx::Viewport& vp = get<RenderQueue>(queue, *graph).viewport;
  EXPECT_EQ(vp.left, 1);
  EXPECT_EQ(vp.top, 2);
  EXPECT_EQ(vp.width, 300U);
  EXPECT_EQ(vp.height, 400U);
  EXPECT_EQ(vp.minDepth, 0.25F);
  EXPECT_EQ(vp.maxDepth, 0.75F);

  builder->setName("opaque");
  EXPECT_EQ(builder->getName(), "opaque");
  EXPECT_EQ(graph->layoutNames[queue], "default") << "the layout name is not the display name";
  builder->setCustomBehavior("outline");
  EXPECT_EQ(dataOf(queue).customBehavior, "outline");

  // Uniform values go through the setter state to the queue's vertex.
  builder->setVec4("qn_shadowColor", Vec4(1, 2, 3, 4));
  // Here the queue's builder is itself the setter, so the value lands on the queue's vertex,
  // unlike the built-in constants of a scene or quad, which go to the child.
  EXPECT_TRUE(hasConstant(queue, "qn_shadowColor"));

  // The pass vertex holds a GraphicsPass, so asking it for a RenderQueue payload throws instead of
  // writing the viewport into the wrong kind of data.
  NativeRenderQueueBuilder onPass(native.get(), graph.get(), pass, layoutGraph.get(), kNone);
  EXPECT_THROW(onPass.setViewport(gfx::Viewport{}), boost::variant2::bad_variant_access);
  EXPECT_EQ(graph->numVertices(), 2U);
}

TEST_F(NativeBuildersTest, ANullCameraIsRefusedAndAddsNothing) {
  Material* mat = material("forward");
  const std::function<void()> calls[] = {
      [&] { builder->addSceneOfCamera(nullptr, LightInfo(), 0); },
      [&] { EXPECT_EQ(builder->addScene(nullptr, 0, nullptr), nullptr); },
      [&] { builder->addCameraQuad(nullptr, mat, 0, 0); },
  };
  for (const auto& call : calls) {
    call();
    EXPECT_EQ(graph->numVertices(), 2U);
    // The order list and the queue's children are checked besides the vertex count, so a refusal
    // that came after part of the vertex had been linked in would show.
    EXPECT_EQ(graph->vertexOrder.size(), 2U);
    EXPECT_TRUE(graph->objects[queue].children.empty());
  }
}

// The counter is appended to a buffer's base name to form the key looked up on the pass: with 2,
// the keys end in "Buffer2". Only lists already declared under such a key receive a view, so each
// declared buffer here has a partner that is left out on purpose.
TEST_F(NativeBuildersTest, GpuDrivenScenesReadTheLatestCullingPassBuffers) {
  GraphicsPass& raster = get<GraphicsPass>(pass, *graph);
  // Only the instance buffer of culling pass 2 is declared on the pass; pass 1's indirect buffer too.
  raster.computeViews.emplace(PmrString("QNDrawInstanceBuffer2", alloc), PmrVector<ComputeView>(alloc));
  raster.computeViews.emplace(PmrString("QNDrawIndirectBuffer1", alloc), PmrVector<ComputeView>(alloc));
  // A reference into the pipeline's own culler, so assigning to it in the loop changes what the
  // builder reads on its next call.
  uint32_t& counter = native->renderContext.sceneCuller.gpuCullingPassCounter;
  struct Case {
    const char* what;
    uint32_t counter;
    uint32_t flags;
    // Both counts are running totals, as the lists are not emptied between rows. The instance list
    // goes 0, 0, 1, 2 and then stays at 2 in the last row, where pass 1 has only an indirect list
    // and that one grows to 1.
    size_t instanceViews;  // in "QNDrawInstanceBuffer2" afterwards
    size_t indirectViews;  // in "QNDrawIndirectBuffer1" afterwards
  };
  const Case cases[] = {
      {"no culling pass yet", kNone, 0x4000, 0, 0},
      {"not GPU-driven", 2, 0x1, 0, 0},
      {"latest pass 2", 2, 0x4000, 1, 0},
      {"non-built-in still reads them", 2, 0x4000 | 0x8000, 2, 0},
      {"latest pass 1", 1, 0x4000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    counter = c.counter;
    std::unique_ptr<SceneBuilder> s(builder->addScene(camera.get(), c.flags, nullptr));
    EXPECT_EQ(raster.computeViews.find(std::string_view("QNDrawInstanceBuffer2"))->second.size(), c.instanceViews);
    EXPECT_EQ(raster.computeViews.find(std::string_view("QNDrawIndirectBuffer1"))->second.size(), c.indirectViews);
  }
  EXPECT_EQ(raster.computeViews.size(), 2U) << "no list is made for a key the pass lacks";
  const ComputeView& view = raster.computeViews.find(std::string_view("QNDrawInstanceBuffer2"))->second.front();
  // The view carries the base name without the pass number; the number is part of the key only.
  EXPECT_EQ(view.name, "QNDrawInstanceBuffer");
  EXPECT_EQ(view.accessType, static_cast<uint32_t>(AccessType::READ));
  EXPECT_EQ(view.plane, 0U);
  EXPECT_EQ(view.clearFlags, 0U);
  EXPECT_EQ(view.shaderStageFlags, 17U);
  counter = kNone;
}

}  // namespace native_builders_test
}  // namespace
}  // namespace render
}  // namespace qn
