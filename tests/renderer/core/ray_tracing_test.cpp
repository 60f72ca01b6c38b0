// The ray-tracing description on the recording device: static models only, one instance per sub-model,
// index data described by its real width (none for non-indexed geometry), materials of default-phase passes
// with their uniforms and texture records, and one listener per object that goes with it and rebuilds the
// description before each render.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelRig.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "scene/Model.h"
#include "scene/RayTracing.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

using scene::Model;
using scene::raytracing::Description;
using scene::raytracing::RayTracing;

// A material program: "Constants" with a three-component albedo scale and scalar PBR, emissive and alpha
// values; PBR, main and emissive maps.
IShaderInfo materialShader() {
  IShaderInfo s = test::modelShader("rtmat", 7101, false);
  IBlockInfo block;
  block.binding = 0;
  block.name = "Constants";
  block.members = {{"albedoScale", gfx::Type::FLOAT3, 1},    {"metallic", gfx::Type::FLOAT, 1},
                   {"roughness", gfx::Type::FLOAT, 1},       {"emissiveScale", gfx::Type::FLOAT, 1},
                   {"alphaThreshold", gfx::Type::FLOAT, 1}};
  block.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
  s.blocks = {block};
  uint32_t binding = 1;
  for (const char* name : {"pbrMap", "mainTexture", "emissiveMap"}) {
    ISamplerTextureInfo tex;
    tex.binding = binding++;
    tex.name = name;
    tex.type = gfx::Type::SAMPLER2D;
    tex.count = 1;
    tex.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
    s.samplerTextures.push_back(tex);
  }
  return s;
}

class RayTracingTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    IShaderInfo shader = materialShader();
    lib->define(shader);
    effect = new EffectAsset();
    effect->setName("rt-material");
    effect->_shaders = {shader};
    ITechniqueInfo tech;
    IPassInfoFull pass;
    pass.program = "rtmat";
    tech.passes = {pass, pass};  // two default-phase passes
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    material = new Material();
    IMaterialInfo info;
    info.effectAsset = effect.get();
    material->initialize(info);

    auto indexBuffer = [this](uint32_t stride, uint32_t count) {
      return IntrusivePtr<gfx::Buffer>(device->createBuffer(gfx::BufferInfo{
          gfx::BufferUsageBit::INDEX, gfx::MemoryUsageBit::DEVICE, stride * count, stride, gfx::BufferFlagBit::NONE}));
    };
    indices16 = indexBuffer(2, 6);
    indices32 = indexBuffer(4, 9);
    gfx::AttributeList attributes{{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    mesh16 = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST, indices16.get());
    mesh32 = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST, indices32.get());
    renderScene = rig->root->createScene({"rt-scene"});
  }
  void releaseModels() override {
    for (auto& m : models) renderScene->removeModel(m.get());
    models.clear();
    renderScene = nullptr;
    mesh16 = mesh32 = nullptr;
    indices16 = indices32 = nullptr;
    material = nullptr;
    if (effect) EffectAsset::remove(effect->getName());
    effect = nullptr;
  }
  Model* addModel(bool isStatic, std::vector<RenderingSubMesh*> meshes) {
    IntrusivePtr<Node> node(new Node(isStatic ? "static" : "moving"));
    node->setStatic(isStatic);
    node->setPosition(1.F, 2.F, 3.F);
    models.emplace_back(new Model());
    Model* m = models.back().get();
    m->setNode(node.get());
    m->setTransform(node.get());
    for (size_t i = 0; i < meshes.size(); ++i) m->initSubModel(static_cast<int32_t>(i), meshes[i], material.get());
    renderScene->addModel(m);
    return m;
  }

  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<gfx::Buffer> indices16;
  IntrusivePtr<gfx::Buffer> indices32;
  IntrusivePtr<RenderingSubMesh> mesh16;
  IntrusivePtr<RenderingSubMesh> mesh32;
  IntrusivePtr<scene::RenderScene> renderScene;
  std::vector<IntrusivePtr<Model>> models;
};

TEST_F(RayTracingTest, StaticModelsOnlyWithIndexDataOfItsRealWidth) {
  addModel(false, {mesh16.get()});
  Model* m = addModel(true, {mesh16.get(), mesh32.get(), subMesh.get()});
  RayTracing* rt = renderScene->getRayTracing();
  rt->update();
  const Description& d = *rt->getDescription();
  EXPECT_EQ(d.name, "rt-scene");
  ASSERT_EQ(rt->getInstanceCount(), 3U);
  ASSERT_EQ(d.instances.size(), 3U);
  EXPECT_EQ(d.instanceIndices, (std::vector<int32_t>{0, 1, 2}));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.instances[i].mesh, i);
    EXPECT_EQ(d.instances[i].name, "static");
    EXPECT_EQ(d.instances[i].position, Vec3(1, 2, 3));
    EXPECT_EQ(d.instanceInfos[i].a, i);
    EXPECT_EQ(d.instanceInfos[i].d, i);
    EXPECT_EQ(d.meshes[i].subModel.get(), m->getSubModels()[i].get());
  }
  EXPECT_EQ(d.worldMatrices.size(), 3U);
  EXPECT_EQ(d.worldMatrices[0].m[12], 1.F);
  EXPECT_EQ(d.instanceTransforms.size(), 3U);

  // Two indexed sub-models are described; the non-indexed one gets no index description.
  ASSERT_EQ(d.bufferViews.size(), 2U);
  ASSERT_EQ(d.accessors.size(), 2U);
  EXPECT_EQ(d.accessors[0].componentType, 5123);
  EXPECT_EQ(d.accessors[0].count, 6);
  EXPECT_EQ(d.bufferViews[0].byteLength, 12);
  EXPECT_EQ(d.accessors[1].componentType, 5125);
  EXPECT_EQ(d.accessors[1].count, 9);
  EXPECT_EQ(d.bufferViews[1].byteLength, 36);
  EXPECT_EQ(d.bufferViews[1].target, 34963);
  EXPECT_EQ(d.buffers[d.bufferViews[0].buffer], indices16.get());
  EXPECT_EQ(d.buffers[d.bufferViews[1].buffer], indices32.get());
  // Index buffers and every vertex buffer, never a null.
  EXPECT_EQ(d.buffers.size(), 2U + 3U);
  for (gfx::Buffer* b : d.buffers) EXPECT_NE(b, nullptr);

  // Rebuilt from scratch: a second update gives the same sizes.
  rt->update();
  EXPECT_EQ(d.instances.size(), 3U);
  EXPECT_EQ(d.accessors.size(), 2U);
}

TEST_F(RayTracingTest, MaterialsOfDefaultPhasePasses) {
  Model* m = addModel(true, {mesh16.get()});
  const auto& passes = *m->getSubModels()[0]->getPasses();
  ASSERT_EQ(passes.size(), 2U);
  scene::Pass* p = passes[0].get();
  p->setUniform(p->getHandle("metallic"), 0.25F);
  p->setUniform(p->getHandle("roughness"), 0.75F);
  p->setUniform(p->getHandle("emissiveScale"), 3.F);
  p->setUniform(p->getHandle("alphaThreshold"), 0.5F);
  p->setUniform(p->getHandle("albedoScale"), Vec3(2.F, 2.F, 2.F));
  RayTracing* rt = renderScene->getRayTracing();
  rt->update();
  const Description& d = *rt->getDescription();
  ASSERT_EQ(d.materials.size(), 2U);  // two passes, one instance
  EXPECT_EQ(d.instances.size(), 1U);
  EXPECT_EQ(d.opaqueInstances, (std::vector<int32_t>{0, 0}));
  const auto& mat = d.materials[0];
  EXPECT_EQ(mat.metallic, 0.25F);
  EXPECT_EQ(mat.roughness, 0.75F);
  EXPECT_EQ(mat.albedoScale, 0.F) << "a three-component uniform records 0";
  for (float e : mat.emissive) EXPECT_EQ(e, 3.F) << "the scalar lights all three channels";
  EXPECT_EQ(mat.alphaThreshold, 0.5F);
  EXPECT_EQ(mat.alphaMode, 1);
  EXPECT_EQ(mat.pbrMap, 0);
  EXPECT_EQ(mat.mainTexture, 1);
  ASSERT_EQ(d.textures.size(), 4U);  // pbrMap and mainTexture per pass
  EXPECT_EQ(d.textures[0].name, "pbrMap");
  EXPECT_EQ(d.textures[1].name, "mainTexture");
  EXPECT_EQ(d.materials[1].pbrMap, 2);
  EXPECT_EQ(d.materials[1].metallic, 0.F);
}

TEST_F(RayTracingTest, OneListenerPerObjectAndNoneAfterIt) {
  Root* root = rig->root.get();
  const int32_t before = root->on<Root::BeforeRender>([](Root*) {});
  IntrusivePtr<RayTracing> rt(new RayTracing(renderScene.get()));
  rt->activate();
  rt->activate();
  rt->activate();
  EXPECT_EQ(rt->getListenerCount(), 1U);
  const int32_t after = root->on<Root::BeforeRender>([](Root*) {});
  EXPECT_EQ(after, before + 2) << "exactly one listener was added by the three activations";
  rt = nullptr;  // the object goes: its listener must not outlive it
  EXPECT_FALSE(root->off(before + 1));
  root->off(before);
  root->off(after);
}

// The description is rebuilt before each render, among the root's own before-render listeners in the order
// they were added, and only in frames that render.
TEST_F(RayTracingTest, RebuiltBeforeEachRenderInListenerOrder) {
  Root* root = rig->root.get();
  addModel(true, {mesh16.get()});
  IntrusivePtr<RayTracing> rt(new RayTracing(renderScene.get()));
  std::vector<std::string> seen;
  auto record = [&](const char* who) {
    return [&seen, &rt, who](Root*) { seen.push_back(std::string(who) + std::to_string(rt->getInstanceCount())); };
  };
  const int32_t first = root->on<Root::BeforeRender>(record("first:"));
  rt->activate();
  const int32_t last = root->on<Root::BeforeRender>(record("last:"));
  const int32_t after = root->on<Root::AfterRender>(record("after:"));

  root->frameMove(0.016F, 1);  // no camera: nothing renders, nothing is rebuilt
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(rt->getInstanceCount(), 0U);

  rig->addCamera(root->getMainWindow(), "rt-cam", 0);
  root->frameMove(0.016F, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"first:0", "last:1", "after:1"}));

  // A static model added between frames is in the next frame's description before the pipeline renders.
  addModel(true, {mesh32.get()});
  seen.clear();
  root->frameMove(0.016F, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"first:1", "last:2", "after:2"}));

  // The recorders read the object, so they go first; then a frame renders without its listener.
  root->off(first);
  root->off(last);
  root->off(after);
  rt = nullptr;
  const uint32_t presents = device->presentCount();
  root->frameMove(0.016F, 4);
  EXPECT_EQ(device->presentCount(), presents + 1);
}

}  // namespace
}  // namespace qn
