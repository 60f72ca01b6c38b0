// Models end to end through the device agent on the recording back end: 100 models with an instanced
// material and 10 with a plain one in one render scene, drawn by a small pipeline from their sub-models.
// Every frame records one instanced draw of 100 instances whose instance data holds the world matrices,
// and ten plain draws whose local blocks hold the world matrix and its inverse transpose; moving one model
// rewrites only its own block. A skinned model following moving joints and a morphed box primitive are
// drawn over several frames with their joint rows and morph weights uploaded and bound each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/MorphRendering.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "3d/models/MorphModel.h"
#include "3d/models/SkinningModel.h"
#include "3d/primitive/Primitive.h"
#include "ModelRig.h"
#include "base/threading/MessageQueue.h"
#include "core/assets/Material.h"
#include "core/data/Object.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

constexpr float PI = 3.14159265358979F;

// Draws every sub-model's first pass: instanced passes through their instanced buffer (merged and uploaded
// before the render pass), the others one draw each with their local set.
class SubModelPipeline : public pipeline::RenderPipeline {
 public:
  void render(const std::vector<scene::Camera*>& cameras) override {
    gfx::CommandBuffer* cmd = _device->getCommandBuffer();
    cmd->begin();
    for (scene::Camera* camera : cameras) {
      scene::RenderWindow* window = camera->getWindow();
      scene::RenderScene* scene = camera->getScene();
      if (window == nullptr || scene == nullptr) continue;
      std::vector<scene::SubModel*> plain;
      std::vector<pipeline::InstancedBuffer*> instanced;
      for (const auto& model : scene->getModels()) {
        if (!model->isEnabled()) continue;
        for (const auto& sm : model->getSubModels()) {
          scene::Pass* pass = sm != nullptr ? sm->getPass(0) : nullptr;
          if (pass == nullptr) continue;
          if (pass->getBatchingScheme() == scene::BatchingSchemes::INSTANCING) {
            pipeline::InstancedBuffer* buffer = pass->getInstancedBuffer();
            buffer->merge(sm.get(), 0);
            if (std::find(instanced.begin(), instanced.end(), buffer) == instanced.end()) instanced.push_back(buffer);
          } else {
            plain.push_back(sm.get());
          }
        }
      }
      for (auto* buffer : instanced) buffer->uploadBuffers(cmd);
      const gfx::Rect area{0, 0, window->getWidth(), window->getHeight()};
      const gfx::Color color{0, 0, 0, 1};
      cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), area, &color, 1.F, 0);
      for (scene::SubModel* sm : plain) {
        scene::Pass* pass = sm->getPass(0);
        cmd->bindPipelineState(pipeline::PipelineStateManager::getOrCreatePipelineState(
            pass, sm->getShader(0), sm->getInputAssembler(), window->getRenderPass()));
        cmd->bindDescriptorSet(pipeline::materialSet, pass->getDescriptorSet());
        cmd->bindDescriptorSet(pipeline::localSet, sm->getDescriptorSet());
        cmd->bindInputAssembler(sm->getInputAssembler());
        cmd->draw(sm->getInputAssembler());
      }
      for (auto* buffer : instanced) {
        for (const auto& item : buffer->getInstances()) {
          if (item.drawInfo.instanceCount == 0) continue;
          cmd->bindPipelineState(pipeline::PipelineStateManager::getOrCreatePipelineState(
              buffer->getPass(), item.shader, item.ia, window->getRenderPass()));
          cmd->bindDescriptorSet(pipeline::materialSet, buffer->getPass()->getDescriptorSet());
          cmd->bindDescriptorSet(pipeline::localSet, item.descriptorSet);
          cmd->bindInputAssembler(item.ia);
          cmd->draw(item.ia);
        }
      }
      cmd->endRenderPass();
      lastInstanced = instanced;
    }
    cmd->end();
    _device->flushCommands(&cmd, 1);
    _device->getQueue()->submit(&cmd, 1);
  }
  // Empties the instanced buffers for the next frame (after the test read them).
  void endFrame() {
    for (auto* buffer : lastInstanced) buffer->clear();
  }
  std::vector<pipeline::InstancedBuffer*> lastInstanced;
};

class ModelFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    windows = std::make_unique<test::PlatformWindows>();
    windows->manager().add(1, 64, 48);
    recording = new test::RecordingDevice();
    recording->capsToReport() = test::RootRig::defaultCaps();
    agent = new gfx::DeviceAgent(recording);
    ASSERT_TRUE(agent->initialize(gfx::DeviceInfo()));
    root = std::make_unique<Root>(agent);
    root->_initialize();
    lib = std::make_unique<ProgramLib>();
    builtins = std::make_unique<BuiltinResMgr>();
    builtins->initBuiltinRes();
    ppl = new SubModelPipeline();
    ASSERT_TRUE(root->setRenderPipeline(ppl.get()));
  }
  void TearDown() override {
    for (auto& m : models) m->destroy();
    morphs.clear();
    meshes.clear();
    models.clear();
    nodes.clear();
    materials.clear();
    EffectAsset::remove("frame-plain");
    EffectAsset::remove("frame-inst");
    subMesh = nullptr;
    vertices = nullptr;
    camera = nullptr;
    pipeline::PipelineStateManager::destroyAll();
    builtins.reset();
    QNObject::deferredDestroy();
    lib.reset();
    ppl = nullptr;
    root.reset();
    agent->destroy();
    agent->release();
    windows.reset();
    delete scope;
    engine->cleanup();
  }
  Material* material(const std::string& name, const std::string& program, MacroRecord defines) {
    // The material's defines reach its passes.
    IntrusivePtr<EffectAsset> effect(new EffectAsset());
    effect->setName(name);
    effect->_shaders = {test::modelShader(program, program == "inst" ? 7002 : 7001, program == "inst")};
    ITechniqueInfo tech;
    IPassInfoFull pass;
    pass.program = program;
    tech.passes = {pass};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect.get();
    info.defines = std::move(defines);
    m->initialize(info);
    materials.push_back(m);
    return m.get();
  }
  scene::Model* addModel(scene::RenderScene* rs, Material* mat) {
    IntrusivePtr<Node> node(new Node("m" + std::to_string(nodes.size())));
    IntrusivePtr<scene::Model> model(new scene::Model());
    model->setNode(node.get());
    model->setTransform(node.get());
    model->initSubModel(0, subMesh.get(), mat);
    rs->addModel(model.get());
    nodes.push_back(node);
    models.push_back(model);
    return model.get();
  }
  // A skinned model on moving joints and a morphed mesh, three frames through the installed pipeline.
  void skinnedAndMorphedFrames();
  void frame(int32_t n) {
    root->frameMove(1.F / 60, n);
    agent->getMessageQueue()->kickAndWait();
  }
  static test::RecordingBuffer* actor(gfx::Buffer* buffer) {
    return static_cast<test::RecordingBuffer*>(static_cast<gfx::BufferAgent*>(buffer)->getActor());
  }
  static std::vector<float> floats(gfx::Buffer* buffer, uint32_t offset, uint32_t count) {
    const std::vector<uint8_t> bytes = actor(buffer)->bytes();
    std::vector<float> out(count, NAN);
    if (offset + count * 4 <= bytes.size()) std::memcpy(out.data(), bytes.data() + offset, count * 4);
    return out;
  }
  // Each draw of the log with the local set bound on its command buffer at that point (a recording label).
  std::vector<std::pair<std::string, std::string>> localSetsAtDraws() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::map<std::string, std::string> bound;  // command buffer -> its local set
    const std::string localBind = ".bindDescriptorSet(" + std::to_string(pipeline::localSet) + ",";
    for (const auto& l : recording->log()->lines()) {
      const std::string cb = l.substr(0, l.find('.'));
      const size_t at = l.find(localBind);
      if (at != std::string::npos) {
        const size_t from = at + localBind.size();
        bound[cb] = l.substr(from, l.find_first_of(",)", from) - from);
      } else if (l.find(".draw(") != std::string::npos) {
        out.emplace_back(l.substr(l.find(".draw(") + 1), bound[cb]);
      }
    }
    return out;
  }
  static std::string labelOfSet(gfx::DescriptorSet* set) {
    return test::labelOf(static_cast<gfx::DescriptorSetAgent*>(set)->getActor());
  }
  std::vector<std::string> draws() const {
    std::vector<std::string> out;
    for (const auto& l : recording->log()->lines()) {
      if (l.find(".draw(") != std::string::npos) out.push_back(l.substr(l.find(".draw(") + 1));
    }
    return out;
  }

  se::ScriptEngine* engine{nullptr};
  se::HandleScopeGuard* scope{nullptr};
  std::unique_ptr<test::PlatformWindows> windows;
  test::RecordingDevice* recording{nullptr};
  gfx::DeviceAgent* agent{nullptr};
  std::unique_ptr<Root> root;
  std::unique_ptr<ProgramLib> lib;
  std::unique_ptr<BuiltinResMgr> builtins;
  IntrusivePtr<SubModelPipeline> ppl;
  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  IntrusivePtr<scene::Camera> camera;
  std::vector<IntrusivePtr<Material>> materials;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<Mesh>> meshes;
  std::vector<IntrusivePtr<MorphRenderingInstance>> morphs;
};

// World matrix of a node placed at t, turned by `angle` about z and scaled uniformly by s (column-major).
std::vector<float> worldOf(const Vec3& t, float angle, float s) {
  const float c = std::cos(angle);
  const float n = std::sin(angle);
  return {s * c, s * n, 0, 0, -s * n, s * c, 0, 0, 0, 0, s, 0, t.x, t.y, t.z, 1};
}
// Its inverse transpose without translation: the rotation divided by the scale.
std::vector<float> worldITOf(float angle, float s) {
  const float c = std::cos(angle);
  const float n = std::sin(angle);
  return {c / s, n / s, 0, 0, -n / s, c / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 1};
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5F) << what << " [" << i << "]";
}

TEST_F(ModelFrameTest, OneInstancedDrawOfAHundredAndTenPlainDrawsWithTheirBlocks) {
  IShaderInfo plainShader = test::modelShader("plain", 7001, false);
  IShaderInfo instShader = test::modelShader("inst", 7002, true);
  lib->define(plainShader);
  lib->define(instShader);
  vertices = agent->createBuffer(
      gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12, gfx::BufferFlagBit::NONE});
  subMesh = new RenderingSubMesh({vertices}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}},
                                 gfx::PrimitiveMode::TRIANGLE_LIST);
  gfx::DrawInfo drawInfo;
  drawInfo.vertexCount = 3;
  subMesh->setDrawInfo(drawInfo);
  Material* inst = material("frame-inst", "inst", {{"USE_INSTANCING", MacroValue(true)}});
  Material* plain = material("frame-plain", "plain", {});
  ASSERT_EQ((*inst->getPasses())[0]->getBatchingScheme(), scene::BatchingSchemes::INSTANCING);

  scene::RenderScene* rs = root->createScene({"models"});
  camera = root->createCamera();
  scene::ICameraInfo cameraInfo;
  cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
  cameraInfo.name = "main";
  cameraInfo.window = root->getMainWindow();
  camera->initialize(cameraInfo);
  camera->setEnabled(true);
  rs->addCamera(camera.get());

  std::vector<scene::Model*> instancedModels;
  std::vector<scene::Model*> plainModels;
  for (int i = 0; i < 100; ++i) {
    scene::Model* m = addModel(rs, inst);
    nodes.back()->setPosition(static_cast<float>(i), static_cast<float>(2 * i), -1.F);
    nodes.back()->setScale(1.5F, 1.5F, 1.5F);
    m->onGeometryChanged();
    instancedModels.push_back(m);
  }
  for (int i = 0; i < 10; ++i) {
    scene::Model* m = addModel(rs, plain);
    nodes.back()->setPosition(static_cast<float>(i), 0.F, 5.F);
    nodes.back()->setEulerAngles(0, 0, 10.F * static_cast<float>(i));
    nodes.back()->setScale(static_cast<float>(i + 1), static_cast<float>(i + 1), static_cast<float>(i + 1));
    m->onGeometryChanged();
    plainModels.push_back(m);
  }

  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    recording->log()->clear();
    std::vector<uint32_t> before;
    for (auto* m : plainModels) before.push_back(actor(m->getLocalBuffer())->updateCount());
    if (n == 3) {
      nodes[100 + 4]->setPosition(40.F, 41.F, 42.F);  // one plain model moves
      nodes[7]->setPosition(70.F, 71.F, 72.F);        // and one instanced one
    }
    frame(n);
    Node::resetHasChangedFlags();

    const std::vector<std::string> recorded = draws();
    ASSERT_EQ(recorded.size(), 11U);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(recorded[i], "draw(vc=3,fv=0,ic=0,fi=0,vo=0,inst=0,fin=0)") << i;
    EXPECT_EQ(recorded[10], "draw(vc=3,fv=0,ic=0,fi=0,vo=0,inst=100,fin=0)");

    // Instance data as the device got it: three rows of each model's world matrix, in scene order.
    ASSERT_EQ(ppl->lastInstanced.size(), 1U);
    const auto& items = ppl->lastInstanced[0]->getInstances();
    ASSERT_EQ(items.size(), 1U);
    const uint32_t stride = items[0].stride;
    EXPECT_EQ(stride, 52U);  // three float rows and an RGBA8 tint
    for (int i = 0; i < 100; ++i) {
      const Vec3 t = i == 7 && n == 3 ? Vec3(70, 71, 72) : Vec3(static_cast<float>(i), static_cast<float>(2 * i), -1);
      const std::vector<float> w = worldOf(t, 0, 1.5F);
      expectNear(floats(items[0].vb, i * stride, 12),
                 {w[0], w[1], w[2], w[12], w[4], w[5], w[6], w[13], w[8], w[9], w[10], w[14]},
                 "instance " + std::to_string(i));
    }
    for (auto* m : instancedModels) EXPECT_EQ(actor(m->getLocalBuffer())->updateCount(), 0U);

    for (int i = 0; i < 10; ++i) {
      const std::string what = "plain " + std::to_string(i);
      scene::Model* m = plainModels[i];
      const float angle = 10.F * static_cast<float>(i) * PI / 180.F;
      const float s = static_cast<float>(i + 1);
      const Vec3 t = i == 4 && n == 3 ? Vec3(40, 41, 42) : Vec3(static_cast<float>(i), 0, 5);
      expectNear(floats(m->getLocalBuffer(), 0, 16), worldOf(t, angle, s), what + " world");
      expectNear(floats(m->getLocalBuffer(), 64, 16), worldITOf(angle, s), what + " world IT");
      // Written on the first frame, then only when the model moved.
      const uint32_t writes = actor(m->getLocalBuffer())->updateCount() - before[i];
      EXPECT_EQ(writes, n == 1 || (n == 3 && i == 4) ? 1U : 0U) << what;
    }
    ppl->endFrame();
  }
}

// A skinned model whose joints move every frame and a morphed box primitive whose weights change every frame,
// in one render scene: each frame draws both once with their own local sets bound, with the frame's joint
// rows and weights uploaded to the blocks of those sets and the box's displacement texture bound beside them.
void ModelFrameTest::skinnedAndMorphedFrames() {
  IShaderInfo plainShader = test::modelShader("plain", 7001, false);
  lib->define(plainShader);
  Material* plain = material("frame-plain", "plain", {});
  scene::RenderScene* rs = root->createScene({"skinned"});
  camera = root->createCamera();
  scene::ICameraInfo cameraInfo;
  cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
  cameraInfo.name = "main";
  cameraInfo.window = root->getMainWindow();
  // On a node of its own, far enough back to see every joint's place.
  cameraInfo.node = new Node("main-camera");
  camera->initialize(cameraInfo);
  camera->setEnabled(true);
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 50.F));
  rs->addCamera(camera.get());

  // Two joints "j0" and "j1" under the skinning root; one vertex on each.
  IntrusivePtr<Node> skinRoot(new Node("skin-root"));
  nodes.push_back(skinRoot);
  IntrusivePtr<Skeleton> skeleton(new Skeleton());
  skeleton->setJoints({"j0", "j1"});
  skeleton->setBindposes({Mat4(), Mat4()});
  for (const char* name : {"j0", "j1"}) {
    nodes.emplace_back(new Node(name));
    nodes.back()->setParent(skinRoot.get());
  }
  IGeometry g;
  g.positions = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  g.customAttributes = std::vector<CustomAttribute>{
      {{"a_joints", gfx::Format::RGBA16UI, false, 0, false, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {{"a_weights", gfx::Format::RGBA32F, false, 0, false, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}};
  g.minPos = Vec3(-1, -1, -1);
  g.maxPos = Vec3(1, 1, 1);
  meshes.emplace_back(MeshUtils::createMesh(g));
  IntrusivePtr<SkinningModel> skinned(new SkinningModel());
  skinned->setNode(skinRoot.get());
  skinned->createBoundingShape(Vec3(-1, -1, -1), Vec3(1, 1, 1));
  skinned->bindSkeleton(skeleton.get(), skinRoot.get(), meshes.back().get());
  skinned->initSubModel(0, meshes.back()->getRenderingSubMeshes()[0].get(), plain);
  ASSERT_FALSE(skinned->isRealTimeTextureMode());
  ASSERT_EQ(skinned->getJointUniformBuffers().size(), 1U);
  rs->addModel(skinned.get());
  models.emplace_back(skinned);

  // The engine's box primitive morphed by two position targets the test makes: target t moves every vertex
  // along its normal by (t + 1) / 4 and along x by t / 2.
  const IGeometry box = buildBoxGeometry();
  ASSERT_TRUE(box.normals.has_value());
  ASSERT_TRUE(box.indices.has_value());
  const auto boxVertices = static_cast<uint32_t>(box.positions.size() / 3);
  ASSERT_GT(boxVertices, 0U);
  constexpr uint32_t kTargets = 2;
  std::vector<std::vector<float>> displacements(kTargets);
  for (uint32_t t = 0; t < kTargets; ++t) {
    for (uint32_t v = 0; v < boxVertices; ++v) {
      for (uint32_t c = 0; c < 3; ++c) {
        const float along = (*box.normals)[3 * v + c] * 0.25F * static_cast<float>(t + 1);
        displacements[t].push_back(along + (c == 0 ? 0.5F * static_cast<float>(t) : 0.F));
      }
    }
  }
  Mesh::ICreateInfo info = MeshUtils::createMeshInfo(box);
  ASSERT_EQ(info.meshStruct.primitives.size(), 1U);
  // The targets follow the box's bytes at the next float boundary.
  const uint32_t boxBytes = (info.data.byteLength() + 3U) & ~3U;
  const uint32_t targetBytes = boxVertices * 12;
  auto morphBytes = makeTypedArray<uint8_t>(boxBytes + kTargets * targetBytes);
  ASSERT_NE(morphBytes.data(), nullptr);
  std::memcpy(morphBytes.data(), info.data.data(), info.data.byteLength());
  SubMeshMorph sub;
  sub.attributes = {"a_position"};
  for (uint32_t t = 0; t < kTargets; ++t) {
    std::memcpy(morphBytes.data() + boxBytes + t * targetBytes, displacements[t].data(), targetBytes);
    MorphTarget target;
    target.displacements.push_back({boxBytes + t * targetBytes, targetBytes, boxVertices * 3, 0});
    sub.targets.push_back(target);
  }
  info.meshStruct.morph = Morph();
  info.meshStruct.morph->subMeshMorphs.push_back(sub);
  meshes.emplace_back(new Mesh());
  ASSERT_TRUE(meshes.back()->assign(info.meshStruct, morphBytes));
  meshes.back()->initialize();
  ASSERT_NE(meshes.back()->getMorphRendering(), nullptr);
  morphs.emplace_back(meshes.back()->getMorphRendering()->createInstance());
  IntrusivePtr<Node> morphNode(new Node("morphed"));
  nodes.push_back(morphNode);
  IntrusivePtr<MorphModel> morphed(new MorphModel());
  morphed->setNode(morphNode.get());
  morphed->setTransform(morphNode.get());
  morphed->setMorphRendering(morphs.back().get());
  morphed->initSubModel(0, meshes.back()->getRenderingSubMeshes()[0].get(), plain);
  rs->addModel(morphed.get());
  models.emplace_back(morphed);

  // Up to 60 targets share one texture of every target's displacements, (x, y, z, 0) per vertex and target
  // in target order, sized for that many elements: a power of two of texels (four per element without float
  // textures) of at least 5, as square as possible with the width the larger. The weights, the texture's size
  // and the vertex count go in the morph block.
  const bool floatTextures =
      gfx::hasFlag(agent->getFormatFeatures(gfx::Format::RGBA32F), gfx::FormatFeatureBit::SAMPLED_TEXTURE);
  const uint32_t texels = std::max<uint32_t>((floatTextures ? 1 : 4) * boxVertices * kTargets, 5);
  uint32_t e = 0;
  while ((1U << e) < texels) ++e;
  const uint32_t texWidth = 1U << ((e + 1) / 2);
  const uint32_t texHeight = 1U << (e / 2);
  std::vector<float> texture(static_cast<size_t>(texWidth) * texHeight * (floatTextures ? 4 : 1), 0.F);
  for (uint32_t t = 0; t < kTargets; ++t) {
    for (uint32_t v = 0; v < boxVertices; ++v) {
      for (uint32_t c = 0; c < 3; ++c) texture[4 * (t * boxVertices + v) + c] = displacements[t][3 * v + c];
    }
  }
  const std::string boxDraw = "ic=" + std::to_string(box.indices->size()) + ",";
  gfx::DescriptorSet* skinnedSet = skinned->getSubModels()[0]->getDescriptorSet();
  gfx::DescriptorSet* morphedSet = morphed->getSubModels()[0]->getDescriptorSet();
  // Uploads so far (the morph block's first one comes with the instance), as the device has them.
  agent->getMessageQueue()->kickAndWait();
  gfx::Buffer* firstBlock = morphedSet->getBuffer(pipeline::UBOMorph::BINDING);
  ASSERT_NE(firstBlock, nullptr);
  uint32_t jointWrites = actor(skinned->getJointUniformBuffers()[0].get())->updateCount();
  uint32_t morphWrites = actor(firstBlock)->updateCount();

  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    recording->log()->clear();
    // Joint j moves to (n + j, 2n, 0); the weights follow the frame.
    const auto fn = static_cast<float>(n);
    nodes[1]->setPosition(fn, 2 * fn, 0);
    nodes[2]->setPosition(fn + 1, 2 * fn, 0);
    morphs.back()->setWeights(0, {0.1F * fn, 1.F - 0.1F * fn});
    frame(n);
    Node::resetHasChangedFlags();

    ASSERT_EQ(draws().size(), 2U);
    // Each model drawn once this frame with its own local set bound: the skinned three vertices, the box by
    // its indices.
    const std::vector<std::pair<std::string, std::string>> drawn = localSetsAtDraws();
    ASSERT_EQ(drawn.size(), 2U);
    std::map<std::string, std::string> setOfDraw;
    for (const auto& [draw, set] : drawn) setOfDraw[draw.find(boxDraw) != std::string::npos ? "box" : "skinned"] = set;
    EXPECT_EQ(setOfDraw["box"], labelOfSet(morphedSet));
    EXPECT_EQ(setOfDraw["skinned"], labelOfSet(skinnedSet));

    gfx::Buffer* joints = skinned->getJointUniformBuffers()[0].get();
    EXPECT_EQ(skinnedSet->getBuffer(pipeline::UBOSkinning::BINDING), joints);
    for (uint32_t j = 0; j < 2; ++j) {
      const float tx = fn + static_cast<float>(j);
      expectNear(floats(joints, j * 48, 12), {1, 0, 0, tx, 0, 1, 0, 2 * fn, 0, 0, 1, 0}, "joint " + std::to_string(j));
    }
    EXPECT_GT(actor(joints)->updateCount(), jointWrites) << "the joints are uploaded every frame";
    jointWrites = actor(joints)->updateCount();

    gfx::Buffer* block = morphedSet->getBuffer(pipeline::UBOMorph::BINDING);
    ASSERT_NE(block, nullptr);
    expectNear(floats(block, 0, 2), {0.1F * fn, 1.F - 0.1F * fn}, "weights");
    expectNear(floats(block, pipeline::UBOMorph::OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH * 4, 3),
               {static_cast<float>(texWidth), static_cast<float>(texHeight), static_cast<float>(boxVertices)},
               "texture size and vertex count");
    EXPECT_EQ(actor(block)->updateCount(), morphWrites + 1) << "one upload of the frame's weights";
    morphWrites = actor(block)->updateCount();
    gfx::Texture* displacementTexture = morphedSet->getTexture(8);
    ASSERT_NE(displacementTexture, nullptr);
    test::RecordingTexture* recorded = test::asRecording(displacementTexture);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->getWidth(), texWidth);
    EXPECT_EQ(recorded->getHeight(), texHeight);
    const std::vector<uint8_t>& stored = recorded->image(0, 0);
    ASSERT_EQ(stored.size(), texture.size() * 4);
    std::vector<float> uploaded(texture.size());
    std::memcpy(uploaded.data(), stored.data(), stored.size());
    expectNear(uploaded, texture, "displacements");
    ppl->endFrame();
  }
}

TEST_F(ModelFrameTest, SkinnedAndMorphedModelsUploadAndBindEveryFrame) { skinnedAndMorphedFrames(); }

// The same scene through the forward pipeline: its forward stage draws both models from the culled render
// objects with the joint and morph blocks of the frame bound in their local sets.
class ForwardModelFrameTest : public ModelFrameTest {
 protected:
  void SetUp() override {
    ModelFrameTest::SetUp();
    if (HasFatalFailure()) return;
    forward = new pipeline::ForwardPipeline();
    forward->initialize({});
    ASSERT_TRUE(root->setRenderPipeline(forward.get()));
  }
  void TearDown() override {
    forward = nullptr;
    ModelFrameTest::TearDown();
  }
  IntrusivePtr<pipeline::ForwardPipeline> forward;
};

TEST_F(ForwardModelFrameTest, SkinnedAndMorphedModelsUploadAndBindEveryFrame) { skinnedAndMorphedFrames(); }

}  // namespace
}  // namespace qn
